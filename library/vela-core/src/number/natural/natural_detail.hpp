#pragma once

// Conversions between the two forms of `Natural`, shared by its operations.

#include <vela_core/number/natural.hpp>

#include <vector>

namespace vela_core::number::natural {

// The value as limbs: a small value as zero, one or two limbs.
std::vector<Limb> small_to_limbs(Wide value);

// The limbs with their top zeros dropped: no limb left gives the small zero, one or two limbs the small form, more
// the large form.
Natural normalized(std::vector<Limb> limbs);

// value * value; cheaper than a product of two values of its size.
Natural square(Natural const& value);

} // namespace vela_core::number::natural
