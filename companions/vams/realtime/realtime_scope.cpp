#include "companions/vams/realtime/realtime_scope.h"

#include <climits>
#include <cstdlib>

namespace vams {

RealtimeScope::RealtimeScope(const std::vector<std::string>& folders, scanning::Exclusions exclusions)
    : exclusions_(std::move(exclusions)) {
    for (const auto& folder : folders) {
        if (!folder.starts_with('/')) continue;
        folders_.push_back(scanning::lexically_resolved(folder));
        char real[PATH_MAX];
        if (::realpath(folders_.back().c_str(), real) != nullptr && folders_.back() != real)
            folders_.emplace_back(real);
    }
}

bool RealtimeScope::covers(std::string_view path) const {
    bool watched = folders_.empty();
    for (const auto& folder : folders_) watched = watched || scanning::lies_within(path, folder);
    return watched && !leaves_out(path);
}

}  // namespace vams
