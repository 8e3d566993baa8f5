#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

namespace quarn {

// Memory carved from large blocks and released all at once, when the last
// allocator that shares them goes. A projection of many small map nodes is
// then built and freed without a call to the system allocator per node.
class MemoryBlocks {
public:
    // `alignment` is a power of two no larger than that of operator new.
    void* allocate(std::size_t bytes, std::size_t alignment) {
        std::size_t offset = (used_ + alignment - 1) & ~(alignment - 1);
        if (blocks_.empty() || offset > capacity_ || bytes > capacity_ - offset) {
            capacity_ = std::max(
                blocks_.empty() ? first_block : std::min(capacity_ * 2, largest_block), bytes);
            blocks_.push_back(std::make_unique_for_overwrite<std::byte[]>(capacity_));
            offset = 0;
        }
        used_ = offset + bytes;
        return blocks_.back().get() + offset;
    }

private:
    static constexpr std::size_t first_block = std::size_t{1} << 10;
    static constexpr std::size_t largest_block = std::size_t{1} << 20;

    std::vector<std::unique_ptr<std::byte[]>> blocks_;
    std::size_t capacity_ = 0;
    std::size_t used_ = 0;
};

template <typename T>
class BlockAllocator {
    static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);

public:
    using value_type = T;
    // A copied container starts blocks of its own; a moved or swapped one
    // takes its blocks along.
    using propagate_on_container_copy_assignment = std::false_type;
    using propagate_on_container_move_assignment = std::true_type;
    using propagate_on_container_swap = std::true_type;
    using is_always_equal = std::false_type;

    BlockAllocator() : blocks_(std::make_shared<MemoryBlocks>()) {}
    template <typename U>
    BlockAllocator(const BlockAllocator<U>& other) noexcept : blocks_(other.blocks_) {}

    T* allocate(std::size_t count) {
        if (count > std::size_t(-1) / sizeof(T)) throw std::bad_array_new_length();
        return static_cast<T*>(blocks_->allocate(count * sizeof(T), alignof(T)));
    }
    // Freed with the blocks.
    void deallocate(T*, std::size_t) noexcept {}

    BlockAllocator select_on_container_copy_construction() const { return {}; }

    template <typename U>
    bool operator==(const BlockAllocator<U>& other) const noexcept {
        return blocks_ == other.blocks_;
    }

private:
    template <typename U>
    friend class BlockAllocator;

    std::shared_ptr<MemoryBlocks> blocks_;
};

}  // namespace quarn
