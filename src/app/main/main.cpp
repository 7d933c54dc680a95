/*
 * Makes lanternfly the application object and supplies the program's entry point.
 */
#include "app/lanternfly.h"

wxIMPLEMENT_APP(lanternfly);
