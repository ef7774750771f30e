// Float-to-int conversions of values that came from outside (zackets,
// files): a value outside the int range is undefined behaviour in a plain
// cast, so these clamp first (NaN gives 0).
#pragma once
#include <climits>

inline int clampToInt(double v)
{
    if (!(v == v))
        return 0;
    if (v <= double(INT_MIN))
        return INT_MIN;
    if (v >= double(INT_MAX))
        return INT_MAX;
    return int(v);
}
