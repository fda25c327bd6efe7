#include "NoSpaceText.h"

#include "KvPublicUtilities.h"
#include "Tr.h"

QString NoSpaceText(uint64_t neededBytes, int64_t freeBytes) {
    if (neededBytes == 0)
        return Tr("QOV_FOUR_RECOVERY_NO_SPACE_NODE");
    return Tr("QOV_FOUR_RECOVERY_NO_SPACE_AMOUNTS_NODE",
              KvPublicUtilities::longlongConvertVolSpace(static_cast<int64_t>(neededBytes)),
              KvPublicUtilities::longlongConvertVolSpace(freeBytes < 0 ? 0 : freeBytes));
}
