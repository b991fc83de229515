#pragma once
// The forwarding half of an actor face (Actors/ActorFace.h). For each interface I that actors serve and
// callers want a face of, one specialization ActorFaceOf<I, Face> overrides every member function of I
// with a forward to the face. It is written once, beside the interface, and serves every face of I under
// every call policy (blocking, SmartAwait, Await) and in every combination with other interfaces.
//
// C++ cannot override virtual functions generically, so the specialization names each member once, in
// one line of a fixed shape: the member's signature, `override`, and `return this->Forward(&I::Member,
// arguments...);` (also for members returning void). Parameters taken by value are moved along; the call
// message keeps its own copies of the arguments.
//
//   class StoreBase { public: virtual ~StoreBase() = default;
//                             virtual int Count(const std::string& prefix) const = 0;
//                             virtual void Put(std::string key) = 0; };
//
//   template <class Face> class ActorFaceOf<StoreBase, Face> : public ActorFaceForwarder<StoreBase, Face>
//   {
//   public:
//       int Count(const std::string& prefix) const override { return this->Forward(&StoreBase::Count, prefix); }
//       void Put(std::string key) override { return this->Forward(&StoreBase::Put, std::move(key)); }
//   };
//
// The specialization stands at global namespace scope (where the primary template is), also for an
// interface declared in a namespace. This header includes nothing of the actor runtime, so an interface's
// own header can hold its specialization at no compile cost to its other users.

#include <utility>

// Specialized once per interface, as above; the primary template is never defined, so a face of an
// interface without one fails to compile at its use.
template <class I, class Face> class ActorFaceOf;

// The base of every ActorFaceOf specialization: the interface itself, and Forward, which hands a call of
// one of its members to the face's call policy.
template <class I, class Face> class ActorFaceForwarder : public I
{
protected:
    template <class Method, class... Args> decltype(auto) Forward(Method method, Args&&... args) const
    {
        return static_cast<const Face&>(*this).CallTarget(method, std::forward<Args>(args)...);
    }
};
