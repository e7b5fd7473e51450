# Warnings for the project's own targets, linked as $<BUILD_INTERFACE:lum_warnings>
# so they never leak into an installed package.
add_library(lum_warnings INTERFACE)
target_compile_options(lum_warnings INTERFACE
    -Wall            # the common set
    -Wextra          # unused parameters, signed/unsigned comparisons
    -Wshadow         # a local hiding a member is a classic bug in long classes
    -Wnon-virtual-dtor # every class with hooks is deleted through its base
    -Wold-style-cast
    -Woverloaded-virtual
)
