#include "wire/error.h"

namespace orsena::ffi::wire {

std::string message(const Error& e) {
  switch (e.fault) {
    case Fault::NotEnoughBytes:
      return "not enough bytes remaining in buffer (" + std::to_string(e.size) + " < " +
             std::to_string(e.needed) + ")";
    case Fault::JunkData:
      return "junk data left in buffer after lifting (count: " + std::to_string(e.size) + ")";
    case Fault::BadBoolean:
      return "unexpected byte for Boolean";
    case Fault::BadOptionTag:
      return "unexpected tag byte for Option";
    case Fault::BadSealMode:
      return "Invalid SealMode enum value: " + std::to_string(e.index);
    case Fault::BadSealCheck:
      return "Invalid SealCheck enum value: " + std::to_string(e.index);
    case Fault::NegativeCount:
      return "number too small to fit in target type";
    case Fault::CountTooLarge:
      return "length " + std::to_string(e.size) + " does not fit in a signed 32-bit count";
  }
  return "unknown wire fault";
}

}  // namespace orsena::ffi::wire
