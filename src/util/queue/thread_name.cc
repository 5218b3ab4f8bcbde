#include "util/queue/thread_name.h"

#include <pthread.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace util::queue {

void NameThisThread(const char* name) {
  // The kernel takes at most 15 characters and refuses a longer name.
  const std::string shown(name, std::min<size_t>(std::strlen(name), 15));
  pthread_setname_np(pthread_self(), shown.c_str());
}

}  // namespace util::queue
