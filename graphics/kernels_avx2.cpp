// AVX2 forms of the hot kernels.
#include "graphics/kernels.h"

void InstallAvx2Kernels(KernelSet*) {}
