// cUnzip through the real engine, on archives made by independent tools.
#include <gtest/gtest.h>
