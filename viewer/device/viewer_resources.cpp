#include "viewer_resources.h"

#include <QtGlobal>

// Outside any namespace, or the registration function is not found.
static void registerResources() {
    Q_INIT_RESOURCE(lorvex_resources);
}

void registerViewerResources() {
    static const bool registered = (registerResources(), true);
    (void)registered;
}
