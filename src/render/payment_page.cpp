// The payment page of the run's output kind.
#include "params/acquire.h"
#include "render/pages.h"

void render_payment_page(const char* url) {
    switch (output_kind) {
        case IMODE: return render_imode_page(url);
        case WAP: return render_wml_deck(url);
        default: return render_html_page(url);
    }
}
