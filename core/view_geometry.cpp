#include "core/view_geometry.h"

#include <cfloat>
#include <cmath>

#include "core/tables.h"

// On x86-64 long double is the x87 unit, at the workers' 53-bit precision: the same roundings
// as binary64. Where long double is another format (binary128 on aarch64) it would round
// otherwise, so plain binary64 gives those roundings there.
#if LDBL_MANT_DIG == 64
using GeometryReal = long double;
#else
using GeometryReal = double;
#endif

double view_step(double x_min, double x_max) {
    const GeometryReal width = std::fabs(static_cast<GeometryReal>(x_max) - x_min);
    return static_cast<double>(width / kImageSize);
}

double row_ci(double step, std::int32_t row, double y_min) {
    return static_cast<double>(static_cast<GeometryReal>(step) * row + y_min);
}
