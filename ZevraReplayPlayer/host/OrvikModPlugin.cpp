// The plugin base's members live in each plugin library, as the host expects.
#include "OrvikModPlugin.h"

namespace OrvikMod::Plugin {

OrvikModPlugin::OrvikModPlugin() = default;
OrvikModPlugin::OrvikModPlugin(const OrvikModPlugin&) = default;
OrvikModPlugin::OrvikModPlugin(OrvikModPlugin&&) noexcept = default;
OrvikModPlugin::~OrvikModPlugin() = default;
OrvikModPlugin& OrvikModPlugin::operator=(const OrvikModPlugin&) = default;
OrvikModPlugin& OrvikModPlugin::operator=(OrvikModPlugin&&) noexcept = default;
void OrvikModPlugin::onLoad() {}
void OrvikModPlugin::onUnload() {}

}  // namespace OrvikMod::Plugin
