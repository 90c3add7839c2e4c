// The start-up benchmark's yardstick: a program that does nothing but print one line, linked
// to the same shared libraries as norvanta (loading them is most of any start-up here). Like
// norvanta it then stays until its input ends, so the benchmark can look at what it mapped.
#include <cstdio>

int main() {
    std::puts("{\"screen\":\"hello\"}");
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    return 0;
}
