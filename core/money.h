// Money, as the main loop sees it.
#pragma once
void moneyLogStep();
