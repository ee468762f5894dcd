// The owning doubly linked list of the rule model, the own addresses and the
// passwords. Elements keep their objects by unique_ptr, so destroying the
// list destroys the objects; a walk ends at the end of the list or at an
// element without an object.
#pragma once

#include <cstddef>
#include <memory>

template <typename T>
class IndBiList {
 public:
  struct Elem {
    Elem* prev = nullptr;
    std::unique_ptr<Elem> next;
    std::unique_ptr<T> object;
  };

  IndBiList() = default;
  IndBiList(const IndBiList&) = delete;
  IndBiList& operator=(const IndBiList&) = delete;
  IndBiList(IndBiList&& other) noexcept { *this = std::move(other); }
  IndBiList& operator=(IndBiList&& other) noexcept {
    Clear();
    first_ = std::move(other.first_);
    last_ = other.last_;
    size_ = other.size_;
    other.last_ = nullptr;
    other.size_ = 0;
    return *this;
  }
  ~IndBiList() { Clear(); }

  // Appends an object at the end; the list owns it.
  T* Append(std::unique_ptr<T> object) {
    auto elem = std::make_unique<Elem>();
    elem->object = std::move(object);
    elem->prev = last_;
    Elem* raw = elem.get();
    if (last_) {
      last_->next = std::move(elem);
    } else {
      first_ = std::move(elem);
    }
    last_ = raw;
    ++size_;
    return raw->object.get();
  }

  // Removes every element from the front, destroying the objects.
  void Clear() {
    while (first_) first_ = std::move(first_->next);
    last_ = nullptr;
    size_ = 0;
  }

  bool Empty() const { return first_ == nullptr; }
  std::size_t Size() const { return size_; }
  T* First() const { return first_ ? first_->object.get() : nullptr; }
  T* Last() const { return last_ ? last_->object.get() : nullptr; }

  // Forward iterator over the objects; stops at an element without object.
  class ElemPtr {
   public:
    explicit ElemPtr(Elem* e) : e_(e && e->object ? e : nullptr) {}
    T& operator*() const { return *e_->object; }
    T* operator->() const { return e_->object.get(); }
    ElemPtr& operator++() {
      Elem* n = e_->next.get();
      e_ = (n && n->object) ? n : nullptr;
      return *this;
    }
    bool operator==(const ElemPtr& o) const { return e_ == o.e_; }
    bool operator!=(const ElemPtr& o) const { return e_ != o.e_; }

   private:
    Elem* e_;
  };

  ElemPtr begin() const { return ElemPtr(first_.get()); }
  ElemPtr end() const { return ElemPtr(nullptr); }

 private:
  std::unique_ptr<Elem> first_;
  Elem* last_ = nullptr;
  std::size_t size_ = 0;
};
