// The four module functions: match, convert, run the core routine, convert
// the result back.
#include "functions.h"

#include <optional>

#include "circle_fit/fits.h"
#include "classes.h"
#include "contract/published.h"
#include "coordinate_argument.h"
#include "ellipsoids/intersection.h"
#include "signals.h"
#include "without_lock.h"

namespace curvalo::py {
namespace {

constexpr std::string_view kPointParameters[] = {"xs", "ys"};
constexpr std::string_view kFitLsqParameters[] = {"xs", "ys", "circle_parameters"};
constexpr std::string_view kIntersectionParameters[] = {"ellipse_a", "ellipse_b", "parameters"};

constexpr ArgumentDescription kFitGeometrical{"", "fit_geometrical", kPointParameters, 0, 2};
constexpr ArgumentDescription kFitLsq{"", "fit_lsq", kFitLsqParameters, 0, 2};
constexpr ArgumentDescription kTaubinSvd{"", "taubin_svd", kPointParameters, 0, 2};
constexpr ArgumentDescription kCheckEllipsoidIntersection{"", "check_ellipsoid_intersection",
                                                          kIntersectionParameters, 0, 2};

// xs, then ys. The columns' exports come first, since taking one runs
// Python code: then both columns are read in place, with no Python code
// between the reads. Values of xs read in place must not change while ys is
// converted, so they are copied first if converting ys may run Python code.
// The points outlive a restart of the call (signals.h): what the call owns
// is kept, a view of the caller's memory is let go of and taken again.
class Points {
 public:
  Points(const ArgumentDescription& d, const Slots& slots) : d_(d), slots_(slots) {}

  // Converts whichever of xs and ys is not held; with `own`, also copies
  // what is read in place into storage of the call's own, for a routine
  // that reads its points more than once. Storage that a pass over the
  // caller's memory fills (a conversion, a copy) is faulted in first, while
  // no view of that memory is held (its checks run the handlers), so that
  // each such pass is one pass at the speed of memory.
  void convert(bool own = false) {
    for (;;) {
      convert_once();
      std::size_t wanted[2] = {at(0).wanted(), held(1) ? at(1).wanted() : 0};
      for (std::size_t i = 0; i < 2 && held(1); ++i) {
        if (own && at(i).borrows() && spare_[i].size() != at(i).view().size()) {
          wanted[i] = at(i).view().size();
        }
      }
      if (wanted[0] == 0 && wanted[1] == 0) break;
      let_go_of_views();
      for (std::size_t i = 0; i < 2; ++i) {
        if (wanted[i] == 0) continue;
        if (held(i) && at(i).wanted() != 0) (i == 0 ? xs_ : ys_).reset();
        spare_[i] = faulted_storage(wanted[i]);
      }
    }
    for (std::size_t i = 0; i < 2 && own; ++i) {
      if (at(i).borrows()) at(i).detach(spare_[i]);
    }
  }

  void let_go_of_views() noexcept {
    if (xs_ && xs_->borrows()) xs_.reset();
    if (ys_ && ys_->borrows()) ys_.reset();
  }

  circle_fit::Coordinates xs() const noexcept { return xs_->view(); }
  circle_fit::Coordinates ys() const noexcept { return ys_->view(); }

 private:
  // Each column's export is taken once per call, however often its array
  // is let go of and read again.
  void convert_once() {
    for (std::size_t i = 0; i < 2; ++i) {
      if (!held(i) && !exported_[i]) {
        exports_[i] = convert_named(d_.parameters[i], [&] { return coordinate_export(slots_[i]); });
        exported_[i] = true;
      }
    }
    if (!xs_) {
      xs_ = convert_named(d_.parameters[0], [&] {
        return to_coordinate_argument(slots_[0], nullptr, exports_[0].get(), &spare_[0]);
      });
      if (xs_->wanted() != 0) return;  // xs is read before ys is converted
    }
    if (!ys_) {
      ys_ = convert_named(d_.parameters[1], [&] {
        return to_coordinate_argument(slots_[1], &*xs_, exports_[1].get(), &spare_[1]);
      });
    }
  }

  bool held(std::size_t i) const noexcept { return i == 0 ? xs_.has_value() : ys_.has_value(); }
  CoordinateArgument& at(std::size_t i) noexcept { return i == 0 ? *xs_ : *ys_; }

  const ArgumentDescription& d_;
  const Slots& slots_;
  std::optional<CoordinateArgument> xs_;
  std::optional<CoordinateArgument> ys_;
  PyRef exports_[2];
  bool exported_[2] = {false, false};
  Values spare_[2];  // faulted-in storage for the copies, kept over a restart
};

// "None means the defaults" is decided here, for both optional settings
// arguments: an absent or None slot gives the default-constructed settings
// (the core takes plain settings); anything else must be an instance of the
// class.
template <class Class>
auto settings_or_defaults(const ArgumentDescription& d, const Slots& slots, std::size_t i)
    -> decltype(Class::copy_from(nullptr)) {
  if (slots.absent(i)) return {};
  return convert_named(d.parameters[i], [&] { return Class::copy_from(slots[i]); });
}

// Error values a routine returns become the Python exceptions they stand for.
[[noreturn]] void raise_error_value(const errors::LSQError&) {
  throw PythonError(PyExc_ValueError, contract::kLsqErrorMessage);
}
[[noreturn]] void raise_error_value(const errors::InvalidArgument& error) {
  throw PythonError(PyExc_ValueError, error.message);
}

template <class T, class E>
T value_or_raise(errors::Expected<T, E>&& result) {
  if (!result) raise_error_value(result.error());
  return std::move(result).value();
}

// What a module function does once its arguments are matched: convert the
// slots, run the core routine, convert the result back. It may run again
// after a signal, with the same points.
using Body = PyRef (*)(const ArgumentDescription& d, const Slots& slots, Points& p);

// Each routine runs without the lock once its arguments are converted. The
// fits that read their points more than once take their copies while
// converting; the centroid reads a buffer in place in one pass, without the
// lock too: the buffer held keeps the memory alive
// and its size fixed, and another thread that writes into it meanwhile
// gives a mix of old and new values, as NumPy's own reductions do; copying
// it first under the lock doubled the centroid's time (docs/guide.md,
// Threads, has the measurement).
// The points below which a fit is too short to hand a GIL over for
// (without_lock.h): the centroid takes about a nanosecond a point, Taubin's
// fit some twenty. fit_lsq's shortest, and the overlap test, take ten
// microseconds or more.
constexpr std::size_t kCentroidPointsWorthTheLock = 20'000;
constexpr std::size_t kTaubinPointsWorthTheLock = 1'000;

PyRef fit_geometrical(const ArgumentDescription&, const Slots&, Points& p) {
  p.convert();
  return to_python(without_lock([&] { return circle_fit::fit_geometrical(p.xs(), p.ys()); },
                                p.xs().size() >= kCentroidPointsWorthTheLock));
}

PyRef fit_lsq(const ArgumentDescription& d, const Slots& slots, Points& p) {
  p.convert(/*own=*/true);
  const circle_fit::FitCircleParams params =
      settings_or_defaults<FitCircleParamsClass>(d, slots, 2);
  return to_python(without_lock([&] { return circle_fit::fit_lsq(p.xs(), p.ys(), params); }));
}

PyRef taubin_svd(const ArgumentDescription&, const Slots&, Points& p) {
  p.convert(/*own=*/true);
  return to_python(
      value_or_raise(without_lock([&] { return circle_fit::taubin_svd(p.xs(), p.ys()); },
                                  p.xs().size() >= kTaubinPointsWorthTheLock)));
}

PyRef check_ellipsoid_intersection(const ArgumentDescription& d, const Slots& slots, Points&) {
  const ellipsoids::Ellipsoid a =
      convert_named(d.parameters[0], [&] { return EllipsoidClass::copy_from(slots[0]); });
  const ellipsoids::Ellipsoid b =
      convert_named(d.parameters[1], [&] { return EllipsoidClass::copy_from(slots[1]); });
  const ellipsoids::EllipsoidIntersectionParameters parameters =
      settings_or_defaults<IntersectionParametersClass>(d, slots, 2);
  return to_python(value_or_raise(
      without_lock([&] { return ellipsoids::check_ellipsoid_intersection(a, b, parameters); })));
}

// The one entry point shape: every module function is this template over its
// description and body, so the matching, the signal handling and the catch
// arms are written once.
template <const ArgumentDescription& D, Body B>
PyObject* entry(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
  return guarded<>(static_cast<PyObject*>(nullptr), [&]() -> PyObject* {
    const Slots slots = match_fastcall(D, args, nargs, kwnames);
    Points points(D, slots);
    return heeding_signals([&] { return B(D, slots, points); }, [&] { points.let_go_of_views(); })
        .release();
  });
}

// The function is named by its description, whose name views a string
// literal and so ends in a null character.
template <const ArgumentDescription& D, Body B>
PyMethodDef make_def(const char* doc) {
  return {D.name.data(), reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&entry<D, B>)),
          METH_FASTCALL | METH_KEYWORDS, doc};
}

}  // namespace

PyMethodDef g_fit_geometrical_def =
    make_def<kFitGeometrical, &fit_geometrical>(contract::kFitGeometricalDoc);
PyMethodDef g_fit_lsq_def = make_def<kFitLsq, &fit_lsq>(contract::kFitLsqDoc);
PyMethodDef g_taubin_svd_def = make_def<kTaubinSvd, &taubin_svd>(contract::kTaubinSvdDoc);
PyMethodDef g_check_ellipsoid_intersection_def =
    make_def<kCheckEllipsoidIntersection, &check_ellipsoid_intersection>(
        contract::kCheckEllipsoidIntersectionDoc);

}  // namespace curvalo::py
