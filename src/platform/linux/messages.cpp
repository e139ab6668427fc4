/* TODO: filled in by its issue. */
#include "handles.h"
