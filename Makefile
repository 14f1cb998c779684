# Entry points. The scripts in scripts/ do the work; see README.md.
.PHONY: run test bench build package format format-check clean

run:
	@scripts/run

test:
	@scripts/test

bench:
	@scripts/bench

build:
	@scripts/setup
	@scripts/build release

# The Debian packages of the release build, in build/packages/, then their checks.
package:
	@scripts/setup
	@scripts/build release
	@scripts/package
	@scripts/package-check

format:
	@scripts/format

format-check:
	@scripts/format --check

clean:
	rm -rf build
