// SSE2 forms of the hot kernels.
#include "graphics/kernels.h"

void InstallSse2Kernels(KernelSet*) {}
