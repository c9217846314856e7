// Cost of one code, one link read and one generated password.

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "codes/generator.h"
#include "codes/totp.h"

namespace {

// Times three separate library calls on fixed input, passing each result to DoNotOptimize so that
// the compiler can't drop the work.
void totpCode(benchmark::State& state) {
    const char* algos[] = {"SHA1", "SHA256", "SHA512"};
    const char* algo = algos[state.range(0)];
    for (auto _ : state) {
        benchmark::DoNotOptimize(totp::code("JBFHX9CSUMMI2IFVJBFHX9CSUMMI2IFV", 6, 30, algo));
    }
}
// The range is inclusive: 0, 1 and 2 are the indexes of algos, so adding an algorithm means
// extending the array and this range together.
BENCHMARK(totpCode)->DenseRange(0, 2);

void totpParse(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(totp::parse(
            "otpauth://totp/ACME%20Co:john.doe@example.com?secret=JBFHX9CSUMMI2IFV&issuer=ACME%20Co"
            "&algorithm=SHA256&digits=8&period=60"));
    }
}
BENCHMARK(totpParse);

void generatorMake(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(generator::make(state.range(0)));
    }
}
BENCHMARK(generatorMake)->Arg(20)->Arg(128);

}  // namespace
