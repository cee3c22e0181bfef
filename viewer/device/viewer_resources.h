#pragma once
// The viewer's images (":/images/...") live in the device library's resources,
// which a static library must register itself before their first use.
void registerViewerResources();
