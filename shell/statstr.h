// Temporary strings from one ring buffer, and formatting helpers.
#pragma once
#include <cstddef>

void setUpStaticString(int size);
char* getStaticString(int n);
