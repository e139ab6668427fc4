/* TODO stub */
#include "driver/driver.h"
