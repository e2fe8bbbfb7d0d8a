# Borvane Studio: `make run` opens the window, `make test` runs every suite.
# Both install what is missing first and do little when nothing changed.

BUILD    ?= build
JOBS     ?= $(shell nproc)
SUDO     := $(shell [ "$$(id -u)" = 0 ] || echo sudo)
# Build settings. The CMake cache of $(BUILD) holds them: one given to make
# (`make build STUDIO_REPOSITORY_CLONE_URL=...`, or from the environment) is
# written into it, one not given keeps its cached value. CMake hands them to
# the host and writes $(SETTINGS_FILE), from which the interface build takes
# them; a change rebuilds both.
SETTINGS := STUDIO_REPOSITORY_CLONE_URL STUDIO_UV_INSTALLER_HOST STUDIO_UPDATE_MANIFEST_URL STUDIO_UPDATE_PUBLIC_KEY
SETTINGS_FILE := $(abspath $(BUILD))/interface-settings.json
quote = '$(subst ','\'',$(1))'
SETTING_ARGS := $(strip $(foreach s,$(SETTINGS),$(if $(filter command environment,$(origin $(s))),-D$(s)=$(call quote,$($(s))))))
# The program probes the robot's address at start: on machines that must not
# reach any network, run it (and every test) in a namespace of its own with
# only loopback up. `make run NETNS=` runs it without that isolation.
NETNS    ?= tools/netns
# The interface's Node: the first on PATH when new enough, else the one
# tools/node-setup put into .tools/node.
export PATH := $(CURDIR)/.tools/node/bin:$(PATH)

APT_PACKAGES := build-essential cmake pkg-config git python3 openssl \
	libgtk-3-dev libwebkit2gtk-4.1-dev libcurl4-openssl-dev libssl-dev libbrotli-dev \
	nlohmann-json3-dev libfmt-dev libre2-dev libgtest-dev googletest \
	xvfb xauth webkit2gtk-driver chromium imagemagick x11-utils xdg-utils iproute2 util-linux procps tmux \
	python3-pytest python3-pytest-timeout python3-pytest-xvfb \
	fonts-noto-cjk

UI_STAMP := ui/dist/index.html
# The settings the interface in ui/dist was built with.
UI_SETTINGS := ui/.dist-settings.json

.PHONY: all deps configure ui-build program build run test test-host test-ui test-browser test-window bench format clean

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
	@tools/node-setup
	@$(MAKE) --no-print-directory ui/node_modules/.package-lock.json

ui/node_modules/.package-lock.json: ui/package-lock.json ui/package.json
	cd ui && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund
	@touch $@

# Configures once, and again whenever a setting is given.
configure:
ifneq ($(SETTING_ARGS),)
	cmake -S . -B $(BUILD) $(if $(wildcard $(BUILD)/CMakeCache.txt),,-DCMAKE_BUILD_TYPE=RelWithDebInfo) $(SETTING_ARGS)
else
	@[ -f $(BUILD)/CMakeCache.txt ] || cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	@[ -f $(SETTINGS_FILE) ] || cmake -S . -B $(BUILD)
endif

# The interface is rebuilt when anything under ui/ (but its output, its
# packages and what its tests leave there) is newer than the last build, or
# when it was built with other settings (ui/dist is shared by every build
# folder).
UI_NOT_SOURCES := ui/node_modules ui/dist $(UI_SETTINGS) ui/test-results
ui-build:
	@if [ ! -f $(UI_STAMP) ] || ! cmp -s $(SETTINGS_FILE) $(UI_SETTINGS) || \
	   [ -n "$$(find ui $(foreach p,$(UI_NOT_SOURCES),-path $(p) -prune -o) -type f -newer $(UI_STAMP) -print | head -n 1)" ]; then \
		rm -f $(UI_SETTINGS) && (cd ui && STUDIO_SETTINGS_FILE=$(SETTINGS_FILE) npm run build) && cp $(SETTINGS_FILE) $(UI_SETTINGS); \
	fi

# The program alone: what `make run` needs.
program: deps
	@$(MAKE) --no-print-directory configure
	@$(MAKE) --no-print-directory ui-build
	cmake --build $(BUILD) -j$(JOBS) --target borvane-studio

# The program, its tests and its benchmarks.
build: program
	cmake --build $(BUILD) -j$(JOBS)

run: program
	$(NETNS) $(BUILD)/borvane-studio

# Every suite runs, even after a failure; the target fails if any did. Last,
# the build must still be up to date: what the suites leave behind is no
# source, and the next `make test` builds nothing.
test: build
	@failed=0; \
	$(MAKE) --no-print-directory $(BUILD)/toolchain.checked || failed=1; \
	$(NETNS) tools/run-tests $(BUILD) || failed=1; \
	tests/toolchain/up-to-date.sh $(BUILD) || failed=1; \
	exit $$failed

# One suite each.
test-host test-window: build
	$(NETNS) tools/run-tests $(BUILD) $(@:test-%=%)
test-ui: deps
	$(NETNS) tools/run-tests $(BUILD) ui
test-browser: program
	$(NETNS) tools/run-tests $(BUILD) browser

# The Node the interface's packages need and the one the build picks (with
# Debian 12's Node 18 first on PATH); checked again when what chooses the
# Node or the packages change. Runs outside the namespace: it may fetch Node.
$(BUILD)/toolchain.checked: Makefile tools/node-setup tests/toolchain/lock-engines.sh tests/toolchain/old-node.sh \
		ui/package.json ui/package-lock.json
	tests/toolchain/lock-engines.sh
	tests/toolchain/old-node.sh $(BUILD)
	@touch $@

bench: build
	$(NETNS) tools/run-benchmarks $(BUILD)

clean:
	rm -rf $(BUILD) ui/dist $(UI_SETTINGS)

# One formatter a language: clang-format (.clang-format) for the host and its
# tests, Prettier (ui/.prettierrc.json) for the interface.
format: deps
	find src tests -name '*.cpp' -o -name '*.hpp' | xargs clang-format -i
	cd ui && npx prettier --write .
