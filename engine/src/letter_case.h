// Whether the letter case of a key matters. Only ASCII letters ever fold.
#pragma once

namespace engine {

enum class LetterCase { Ignored, Significant };

}  // namespace engine
