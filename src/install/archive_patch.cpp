/* TODO stub */
#include "install/install.h"
