#pragma once
// A per-thread flag raised for the lifetime of a scope, also when the scope is
// left by an exception.

namespace platform {

template <class Tag>
class ThreadFlag {
  public:
    static bool raised() { return raised_; }

    class Scope {
      public:
        Scope() : previous_(raised_) { raised_ = true; }
        ~Scope() { raised_ = previous_; }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

      private:
        bool previous_;
    };

  private:
    static inline thread_local bool raised_ = false;
};

}  // namespace platform
