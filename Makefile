# Entry points. The scripts in scripts/ do the work; see README.md.
.PHONY: run test bench build format format-check clean

run:
	@scripts/run

test:
	@scripts/test

bench:
	@scripts/bench

build:
	@scripts/setup
	@scripts/build release

format:
	@scripts/format

format-check:
	@scripts/format --check

clean:
	rm -rf build
