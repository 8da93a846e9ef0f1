/*
 * Forwards to the mutex; Lock blocks while another thread holds it.
 */
#include "base/lock.h"

void TLock::Lock() { mutex_.lock(); }

void TLock::Unlock() { mutex_.unlock(); }

TLock::~TLock() = default;
