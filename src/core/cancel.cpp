/*
 * Defines an atomic flag that starts out false.
 */
#include "core/cancel.h"

namespace core {
std::atomic<bool> SCAN_CANCELLED{false};
}
