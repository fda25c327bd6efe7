#pragma once

#include <cstdint>

#include "ResultCode.h"

// A failure of a recovery controller, placed by the line that met it.
inline RESULT_CODE ControllerFailure(uint16_t line, uint32_t kind) {
    return MakeFailure(kModuleRecoveryController, line, kind);
}
