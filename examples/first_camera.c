/* Opens the first camera, takes 100 frames through the transfer callback and
   prints their sequence numbers.

     first_camera            the first USB camera
     first_camera A.B.C.D    the network camera at that address */

#include <HVXLIB.h>
#include <arpa/inet.h>
#include <stdatomic.h>
#include <stdio.h>
#include <time.h>

#define FRAME_COUNT 100
#define WAIT_SECONDS 10

struct Frames {
    atomic_uint count;
    uint16_t sequence[FRAME_COUNT];
};

/* Runs on the transport's thread, one frame at a time; the frame's data is
   valid only during the call. */
static void onFrame(XferData* frame, void* user) {
    struct Frames* frames = user;
    unsigned n = atomic_load(&frames->count);
    if (n < FRAME_COUNT) {
        frames->sequence[n] = frame->word;
        atomic_store(&frames->count, n + 1);
    }
}

static int fail(const char* call, HVX_STATUS status) {
    fprintf(stderr, "%s failed: status %u\n", call, status);
    return 1;
}

int main(int argc, char** argv) {
    /* USB cameras only, or ask the one network address: no broadcast. */
    HVX_DETECT_OPTIONS options = {1, 0, 0, 0};
    if (argc > 1) {
        struct in_addr address;
        if (inet_pton(AF_INET, argv[1], &address) != 1) {
            fprintf(stderr, "usage: %s [A.B.C.D]\n", argv[0]);
            return 2;
        }
        options = (HVX_DETECT_OPTIONS){2, 0, ntohl(address.s_addr), 1};
    }

    HVX_STATUS status = HVX_Initialize();
    if (status != HVX_SUCCEEDED) {
        return fail("HVX_Initialize", status);
    }
    HVX_DEVICE_LIST list = {0};
    status = HVX_DetectDevice2(&options, &list);
    if (status != HVX_SUCCEEDED) {
        return fail("HVX_DetectDevice2", status);
    }
    if (list.count == 0) {
        fprintf(stderr, "no camera found\n");
        return 1;
    }
    HVX_HANDLE camera = NULL;
    status = HVX_OpenDevice2(0, &camera);
    if (status != HVX_SUCCEEDED) {
        return fail("HVX_OpenDevice2", status);
    }

    static struct Frames frames;
    status = HVX_BeginXferData(camera, onFrame, &frames);
    if (status != HVX_SUCCEEDED) {
        HVX_CloseDevice(camera);
        return fail("HVX_BeginXferData", status);
    }
    const struct timespec pause = {0, 10 * 1000 * 1000};
    for (int waited = 0; atomic_load(&frames.count) < FRAME_COUNT && waited < WAIT_SECONDS * 100;
         ++waited) {
        nanosleep(&pause, NULL);
    }
    HVX_EndXferData(camera);
    HVX_CloseDevice(camera);

    const unsigned count = atomic_load(&frames.count);
    for (unsigned i = 0; i < count; ++i) {
        printf("%u\n", frames.sequence[i]);
    }
    if (count < FRAME_COUNT) {
        fprintf(stderr, "only %u frames in %d seconds\n", count, WAIT_SECONDS);
        return 1;
    }
    return 0;
}
