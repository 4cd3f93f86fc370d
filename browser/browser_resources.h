// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

namespace box {

// The text of one of the browser's script resources (":/browser/NAME");
// empty when missing.
QString BrowserResource(const QString& name);

}  // namespace box
