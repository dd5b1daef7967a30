# The two entry points of the README.
.PHONY: demo check build

demo:
	./tools/demo.sh

check:
	./tools/check.sh

build:
	./tools/install-deps.sh
	cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build -j"$$(nproc)"
