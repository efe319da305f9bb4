// The page writers: the payment pages by output kind, the error output and
// the no-server page.
#pragma once

// The payment page of the run's output kind, posting to `url`.
void render_payment_page(const char* url);
void render_html_page(const char* url);
void render_imode_page(const char* url);
void render_wml_deck(const char* url);

// The error page, or the redirect to KVL_ERREUR with NUMERR=code.
void render_error_output(int code);

// The page for a valid request that no server accepted.
void render_no_server_page();

// "Version ... - Sources ..." and the operating-system block.
void write_version_block();
