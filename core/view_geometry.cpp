#include "core/view_geometry.h"

#include <cmath>

#include "core/tables.h"

double view_step(double x_min, double x_max) {
    const long double width = std::fabs(static_cast<long double>(x_max) - x_min);
    return static_cast<double>(width / kImageSize);
}

double row_ci(double step, std::int32_t row, double y_min) {
    return static_cast<double>(static_cast<long double>(step) * row + y_min);
}
