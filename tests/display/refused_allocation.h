// Every bitmap buffer is taken with the nothrow array new. The display test
// programs replace that operator (refused_allocation.cpp) with one that can
// be told to refuse the n-th allocation from now, so that each allocation of
// an operation can be made to fail in turn.
#pragma once

// 0: refuse none; n: the n-th nothrow array allocation from now fails.
inline int refuseAllocation = 0;
