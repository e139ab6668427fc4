/* The driver page under Xvfb (being written). */
#include <gtest/gtest.h>
