#include "core/money.h"
void moneyLogStep() {}
