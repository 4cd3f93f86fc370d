// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

namespace box {

// The text of one of the browser's resources, scripts and the stopped
// notice's page (":/browser/NAME");
// empty when missing.
QString BrowserResource(const QString& name);

}  // namespace box
