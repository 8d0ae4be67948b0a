# The project is built with clang 14 against the system's libstdc++: g++ 12.2
# silently miscompiles some coroutine statements.
set(CMAKE_C_COMPILER clang-14)
set(CMAKE_CXX_COMPILER clang++-14)
