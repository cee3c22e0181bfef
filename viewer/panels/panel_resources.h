#pragma once
// The panels' images (":/images/toggle_on.svg", ...) live in a static
// library, which must register them itself before first use.

void registerPanelResources();
