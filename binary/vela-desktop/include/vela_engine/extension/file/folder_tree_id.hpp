#pragma once

#include <tarn_core/uuid.hpp>

namespace vela_engine::extension::file {

/// A fresh id after every change of files: the folder listings that read it load again.
struct FolderTreeId {
    tarn_core::uuid::Uuid id = tarn_core::uuid::Uuid::now_v7();

    bool operator==(FolderTreeId const&) const = default;
};

} // namespace vela_engine::extension::file
