// The three classes' definitions: each one's constructor arguments, fields
// and documentation, handed to the class machinery of class_binding.h.
#include "classes.h"

#include "contract/published.h"

namespace curvalo::py {

using circle_fit::FitCircleParams;
using ellipsoids::Ellipsoid;
using ellipsoids::EllipsoidIntersectionParameters;

namespace {

constexpr std::string_view kEllipsoidParameters[] = {"x", "y", "major_axis", "minor_axis", "angle"};

constexpr ArgumentDescription kFitCircleParamsNew{"FitCircleParams", "__new__", {}, 0, 0};
constexpr ArgumentDescription kEllipsoidNew{"Ellipsoid", "__new__", kEllipsoidParameters, 0, 5};
constexpr ArgumentDescription kIntersectionParametersNew{
    "EllipsoidIntersectionParameters", "__new__", {}, 0, 0};

const FieldDef<FitCircleParams> kFitCircleParamsFields[] = {
    MemberField<&FitCircleParams::method>::definition("method", ""),
    MemberField<&FitCircleParams::precision>::definition("precision", ""),
    MemberField<&FitCircleParams::n_vertices>::definition("n_vertices", ""),
    MemberField<&FitCircleParams::max_iters>::definition("max_iters", ""),
};

const FieldDef<Ellipsoid> kEllipsoidFields[] = {
    MemberField<&Ellipsoid::x>::definition("x", nullptr),
    MemberField<&Ellipsoid::y>::definition("y", nullptr),
    MemberField<&Ellipsoid::major_axis>::definition("major_axis", nullptr),
    MemberField<&Ellipsoid::minor_axis>::definition("minor_axis", nullptr),
    MemberField<&Ellipsoid::angle>::definition("angle", nullptr),
};

const FieldDef<EllipsoidIntersectionParameters> kIntersectionParametersFields[] = {
    MemberField<&EllipsoidIntersectionParameters::tolerance>::definition("tolerance",
                                                                         contract::kToleranceDoc),
    MemberField<&EllipsoidIntersectionParameters::max_iters>::definition(
        "max_iters", contract::kIntersectionIterationsDoc),
};

Ellipsoid construct_ellipsoid(const Slots& slots) {
  Ellipsoid e;
  double* fields[] = {&e.x, &e.y, &e.major_axis, &e.minor_axis, &e.angle};
  for (std::size_t i = 0; i < std::size(fields); ++i) {
    *fields[i] = convert_named(kEllipsoidParameters[i], [&] { return to_double(slots[i]); });
  }
  return e;
}

template <class Native>
Native construct_default(const Slots&) {
  return Native{};
}

}  // namespace

template <>
const ClassDef<FitCircleParams>& FitCircleParamsClass::definition() {
  static const ClassDef<FitCircleParams> def{"FitCircleParams",
                                             "()",
                                             contract::kFitCircleParamsDoc,
                                             &kFitCircleParamsNew,
                                             &construct_default<FitCircleParams>,
                                             kFitCircleParamsFields};
  return def;
}

template <>
const ClassDef<Ellipsoid>& EllipsoidClass::definition() {
  static const ClassDef<Ellipsoid> def{"Ellipsoid",
                                       "(x, y, major_axis, minor_axis, angle)",
                                       contract::kEllipsoidDoc,
                                       &kEllipsoidNew,
                                       &construct_ellipsoid,
                                       kEllipsoidFields};
  return def;
}

template <>
const ClassDef<EllipsoidIntersectionParameters>& IntersectionParametersClass::definition() {
  static const ClassDef<EllipsoidIntersectionParameters> def{
      "EllipsoidIntersectionParameters",
      "()",
      contract::kIntersectionParametersDoc,
      &kIntersectionParametersNew,
      &construct_default<EllipsoidIntersectionParameters>,
      kIntersectionParametersFields};
  return def;
}

}  // namespace curvalo::py
