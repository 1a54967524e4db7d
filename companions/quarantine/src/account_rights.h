// Whether another account may write a folder, judged from the folder's owner and bits and the
// account's groups (its primary group and those that list it).
#pragma once
#include <sys/stat.h>
#include <sys/types.h>

namespace quarantine {

bool account_may_write(const struct stat& folder, uid_t account);

}  // namespace quarantine
