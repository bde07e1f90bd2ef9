// What was read of a picture (metadata::SharedMetadata) as Qt's signals and
// variants carry it: declared to Qt once, before any of them uses it.
#pragma once

#include "metadata/PhotoMetadata.h"

#include <QMetaType>

Q_DECLARE_METATYPE(metadata::SharedMetadata)
