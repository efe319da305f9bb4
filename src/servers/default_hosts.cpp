// The default URLs of server slots 1 to 4, made of the build's host names.
// Compiled into each program with its own MODULE_HOST_n settings.
#include "servers/server_list.h"

#define SINGLE_PATH "/cgi/VAzired_pagepaiement.cgi"
#define MULTI_PATH "/cgi/VAzired_pagepaiementmulti.cgi"

const char* const default_urls[2][4] = {
    {"https://" MODULE_HOST_1 SINGLE_PATH, "https://" MODULE_HOST_2 SINGLE_PATH,
     "https://" MODULE_HOST_3 SINGLE_PATH, "https://" MODULE_HOST_4 SINGLE_PATH},
    {"https://" MODULE_MULTI_HOST_1 MULTI_PATH, "https://" MODULE_MULTI_HOST_2 MULTI_PATH,
     "https://" MODULE_MULTI_HOST_3 MULTI_PATH, "https://" MODULE_MULTI_HOST_4 MULTI_PATH},
};
