# Borvane Studio: `make run` opens the window, `make test` runs every suite.
# Both install what is missing first and do little when nothing changed.

BUILD    ?= build
JOBS     ?= $(shell nproc)
SUDO     := $(shell [ "$$(id -u)" = 0 ] || echo sudo)
# Build settings, handed to the host and to the interface build.
STUDIO_REPOSITORY_CLONE_URL ?=
STUDIO_UV_INSTALLER_HOST    ?= astral.sh
STUDIO_UPDATE_MANIFEST_URL  ?=
STUDIO_UPDATE_PUBLIC_KEY    ?=
export STUDIO_REPOSITORY_CLONE_URL STUDIO_UV_INSTALLER_HOST
# The program probes the robot's address at start: on machines that must not
# reach any network, run it (and every test) in a namespace of its own with
# only loopback up. `make run NETNS=` runs it without that isolation.
NETNS    ?= tools/netns

APT_PACKAGES := build-essential cmake pkg-config git python3 openssl \
	libgtk-3-dev libwebkit2gtk-4.1-dev libcurl4-openssl-dev libssl-dev libbrotli-dev \
	nlohmann-json3-dev libfmt-dev libgtest-dev googletest \
	xvfb xauth webkit2gtk-driver chromium imagemagick x11-utils iproute2 util-linux procps \
	fonts-noto-cjk

UI_STAMP := ui/dist/index.html

.PHONY: all deps ui-build build run test test-host test-ui test-browser test-window bench clean

all: build

deps:
	@missing=$$(for p in $(APT_PACKAGES); do \
		dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'install ok installed' || echo $$p; done); \
	if ! command -v node >/dev/null || ! command -v npm >/dev/null; then missing="$$missing nodejs npm"; fi; \
	if [ -n "$$missing" ]; then \
		echo "Installing:$$missing"; \
		$(SUDO) apt-get update -q && \
		$(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $$missing; \
	fi
	@$(MAKE) --no-print-directory ui/node_modules/.package-lock.json

ui/node_modules/.package-lock.json: ui/package-lock.json ui/package.json
	cd ui && npm ci --no-audit --no-fund
	@touch $@

# The interface is rebuilt when anything under ui/ (but its output and its
# packages) is newer than the last build.
ui-build:
	@if [ ! -f $(UI_STAMP) ] || grep -q placeholder $(UI_STAMP) || \
	   [ -n "$$(find ui -path ui/node_modules -prune -o -path ui/dist -prune -o -type f -newer $(UI_STAMP) -print | head -n 1)" ]; then \
		cd ui && npm run build; \
	fi

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DSTUDIO_REPOSITORY_CLONE_URL="$(STUDIO_REPOSITORY_CLONE_URL)" \
		-DSTUDIO_UV_INSTALLER_HOST="$(STUDIO_UV_INSTALLER_HOST)" \
		-DSTUDIO_UPDATE_MANIFEST_URL="$(STUDIO_UPDATE_MANIFEST_URL)" \
		-DSTUDIO_UPDATE_PUBLIC_KEY="$(STUDIO_UPDATE_PUBLIC_KEY)"

build: deps
	@$(MAKE) --no-print-directory ui-build
	@$(MAKE) --no-print-directory $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j$(JOBS)

run: build
	$(NETNS) $(BUILD)/borvane-studio

# Every suite runs, even after a failure; the target fails if any did.
test: build
	$(NETNS) tools/run-tests $(BUILD)

bench: build
	$(NETNS) tools/run-benchmarks $(BUILD)

clean:
	rm -rf $(BUILD) ui/dist
