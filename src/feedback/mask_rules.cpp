#include "feedback/mask_rules.hpp"

namespace borvane {

namespace {

// A program's name stands at the start of its command: after a blank, or
// after its folder (/usr/bin/x).
constexpr std::string_view kProgramEdge = R"re([\s/])re";
// After a name: its closing quote (escaped too, as JSON inside a log line
// has it), then '=', ':' or the full-width colon.
const std::string kSeparator = R"re((?:\\?["'])?\s*(?:[:=]|：)\s*)re";
// A value after a separator: quoted (with escaped quotes too), or bare up to
// a blank or a quote; "==" compares and assigns nothing.
const std::string kValue = R"re((?:\\"((?:[^"\\]|\\[^"])*)\\"|"([^"]*)"|'([^']*)'|`([^`]*)`|([^\s"'`=][^\s"'`]*)))re";
// A command's argument: quoted, or a bare word that is neither an option nor
// the shell's ("&&", "|").
const std::string kArgument = R"re((?:"([^"]*)"|'([^']*)'|([^\s"'`&|;<>-][^\s"'`]*)))re";
// An argument written onto its option ("-pS3cret").
const std::string kAttached = R"re((?:"([^"]*)"|'([^']*)'|([^\s"'`]+)))re";
// More words of the same command: words with quoted parts, up to a word of
// the shell's own (";", "&&", "|") that ends the command.
const std::string kSameCommand = R"re(\s+(?:[;&|]*(?:'[^']*'|"[^"]*"|[^\s'";&|])(?:'[^']*'|"[^"]*"|[^\s'"])*\s+)*?)re";
// A number with a fraction or an exponent: a measure, not a password.
const std::string kFraction = R"re([-+]?[0-9]*\.[0-9]+(?:[eE][-+]?[0-9]+)?|[-+]?[0-9]+[eE][-+]?[0-9]+)re";
// One character of one segment of an address.
const std::string kSegment = R"re([^\s"'`<>/?#])re";

// clang-format off
std::vector<MaskRule> build() {
    return {
        // Cloud accounts.
        {.id = "aws-access-key-id", .family = "AWS access key id",
         .pattern = "(?:AKIA|ASIA|ABIA|ACCA)([A-Z0-9]{16})\\b", .after = kWordEdge, .from_keyword = true, .keywords = {"akia", "asia", "abia", "acca"}},
        {.id = "aws-configure-secret", .family = "AWS secret given to aws configure set",
         .pattern = R"re((?i)aws)re" + kSameCommand +
                    R"re(configure\s+set\s+(?:[A-Za-z0-9_-]+\.)*(?:aws_secret_access_key|aws_session_token)\s+)re" +
                    kArgument,
         .after = kProgramEdge,
         .from_keyword = true, .keywords = {"aws"}},
        {.id = "azure-connection-key", .family = "Azure storage connection string key",
         .pattern = R"re((?i)AccountKey\s*=\s*([^;\s"'`]+))re", .after = "[^A-Za-z0-9]", .from_keyword = true, .keywords = {"accountkey"}},
        {.id = "azure-shared-access-key", .family = "Azure Service Bus or Event Hubs connection string key",
         .pattern = R"re((?i)SharedAccessKey\s*=\s*([^;\s"'`]+))re", .after = "[^A-Za-z0-9]",
         .from_keyword = true, .keywords = {"sharedaccesskey"}},
        {.id = "azure-client-secret", .family = "Azure AD application client secret",
         .pattern = R"re(Q~([A-Za-z0-9_~.-]{31,34}))re", .after = "[0-9]",
         .from_keyword = true, .keywords = {"q~"}},
        {.id = "google-api-key", .family = "Google API key",
         .pattern = "AIza([0-9A-Za-z_-]{35})", .after = kWordEdge, .from_keyword = true, .keywords = {"aiza"}},
        {.id = "google-oauth-token", .family = "Google OAuth access token",
         .pattern = R"re(ya29\.([0-9A-Za-z_-]{20,}))re", .after = kWordEdge, .from_keyword = true, .keywords = {"ya29."}},
        {.id = "google-oauth-secret", .family = "Google OAuth client secret",
         .pattern = "GOCSPX-([0-9A-Za-z_-]{24,})", .after = kWordEdge, .from_keyword = true, .keywords = {"gocspx-"}},
        {.id = "alibaba-access-key-id", .family = "Alibaba Cloud AccessKey ID",
         .pattern = "LTAI([A-Za-z0-9]{12,20})\\b", .after = kWordEdge, .from_keyword = true, .keywords = {"ltai"}},
        {.id = "tencent-secret-id", .family = "Tencent Cloud SecretId",
         .pattern = "AKID([A-Za-z0-9]{32})\\b", .after = kWordEdge, .from_keyword = true, .keywords = {"akid"}},
        {.id = "digitalocean-token", .family = "DigitalOcean personal, OAuth or refresh token",
         .pattern = "do[por]_v1_([a-f0-9]{64})", .after = kWordEdge, .from_keyword = true, .keywords = {"dop_v1_", "doo_v1_", "dor_v1_"}},
        {.id = "vault-token", .family = "HashiCorp Vault token",
         .pattern = R"re(hv[sbr]\.([A-Za-z0-9_-]{24,}))re", .after = kWordEdge, .from_keyword = true, .keywords = {"hvs.", "hvb.", "hvr."}},
        {.id = "databricks-token", .family = "Databricks access token",
         .pattern = "dapi([a-f0-9]{32})\\b", .after = kWordEdge, .from_keyword = true, .keywords = {"dapi"}},

        // Chat and messages.
        {.id = "slack-token", .family = "Slack bot, user, app or configuration token",
         .pattern = "(?:xox[abposre]|xapp)-([0-9A-Za-z-]{10,})", .after = kWordEdge, .from_keyword = true, .keywords = {"xox", "xapp-"}},
        // The first part is the bot's numeric id in base64: its first digit
        // makes the first two letters.
        {.id = "discord-bot-token", .family = "Discord bot token",
         .pattern = R"re(((?:M[TjzD]|N[DTjz]|O[DT])[A-Za-z0-9_-]{22,24}\.[A-Za-z0-9_-]{6}\.[A-Za-z0-9_-]{27,38}))re",
         .after = kWordEdge, .keywords = {"."}},
        {.id = "telegram-bot-token", .family = "Telegram bot token",
         .pattern = R"re([0-9]{8,10}:([A-Za-z0-9_-]{35})(?:[^A-Za-z0-9_-]|$))re", .after = "[^0-9]",
         .keywords = {":"}},
        {.id = "teams-webhook", .family = "Microsoft Teams incoming webhook",
         .pattern = R"re((?i)\.webhook\.office\.com/([^\s"'`<>?#]+))re", .from_keyword = true, .keywords = {".webhook.office.com"}},
        {.id = "sendgrid-api-key", .family = "SendGrid API key",
         .pattern = R"re(SG\.([0-9A-Za-z_-]{22}\.[0-9A-Za-z_-]{43}))re", .after = kWordEdge, .from_keyword = true, .keywords = {"sg."}},
        {.id = "twilio-api-key", .family = "Twilio API key",
         .pattern = "SK([0-9a-fA-F]{32})\\b", .after = kWordEdge, .from_keyword = true, .keywords = {"sk"}},

        // Payments.
        {.id = "stripe-secret-key", .family = "Stripe secret key",
         .pattern = "sk_(?:live|test)_([0-9A-Za-z]{10,})", .after = kWordEdge, .from_keyword = true, .keywords = {"sk_live_", "sk_test_"}},
        {.id = "stripe-restricted-key", .family = "Stripe restricted key",
         .pattern = "rk_(?:live|test)_([0-9A-Za-z]{10,})", .after = kWordEdge, .from_keyword = true, .keywords = {"rk_live_", "rk_test_"}},
        {.id = "stripe-webhook-secret", .family = "Stripe webhook signing secret",
         .pattern = "whsec_([0-9A-Za-z]{24,})", .after = kWordEdge, .from_keyword = true, .keywords = {"whsec_"}},
        {.id = "square-token", .family = "Square access token or application secret",
         .pattern = "sq0(?:atp|csp)-([0-9A-Za-z_-]{22,})", .after = kWordEdge, .from_keyword = true, .keywords = {"sq0atp-", "sq0csp-"}},
        {.id = "braintree-token", .family = "PayPal Braintree access token",
         .pattern = R"re(access_token\$production\$([0-9a-z]{16}\$[0-9a-f]{32}))re",
         .from_keyword = true, .keywords = {"access_token$production$"}},

        // Code hosting and package registries.
        {.id = "github-token", .family = "GitHub personal, OAuth, app or refresh token",
         .pattern = "gh[pousr]_([A-Za-z0-9]{30,})", .after = kWordEdge, .from_keyword = true, .keywords = {"ghp_", "gho_", "ghu_", "ghs_", "ghr_"}},
        {.id = "github-fine-grained-token", .family = "GitHub fine-grained personal access token",
         .pattern = "github_pat_([A-Za-z0-9_]{30,})", .after = kWordEdge, .from_keyword = true, .keywords = {"github_pat_"}},
        {.id = "gitlab-token", .family = "GitLab access, deploy, runner or trigger token",
         .pattern = "(?:glpat|gldt|glrt|glptt|glcbt|glimt|glft|glsoat|gloas)-([A-Za-z0-9_-]{20,})", .after = kWordEdge, .from_keyword = true,
         .keywords = {"glpat-", "gldt-", "glrt-", "glptt-", "glcbt-", "glimt-", "glft-", "glsoat-", "gloas-"}},
        {.id = "gitlab-runner-registration", .family = "GitLab runner registration token",
         .pattern = "GR1348941([A-Za-z0-9_-]{20,})", .after = kWordEdge, .from_keyword = true, .keywords = {"gr1348941"}},
        {.id = "npm-token", .family = "npm access token",
         .pattern = "npm_([A-Za-z0-9]{36})\\b", .after = kWordEdge, .from_keyword = true, .keywords = {"npm_"}},
        {.id = "pypi-token", .family = "PyPI upload token",
         .pattern = "pypi-(AgE[A-Za-z0-9_-]{32,})", .after = kWordEdge, .from_keyword = true, .keywords = {"pypi-age"}},
        {.id = "dockerhub-token", .family = "Docker Hub personal or organisation access token",
         .pattern = "dckr_(?:pat|oat)_([A-Za-z0-9_-]{24,})", .after = kWordEdge, .from_keyword = true, .keywords = {"dckr_pat_", "dckr_oat_"}},
        {.id = "rubygems-key", .family = "RubyGems API key",
         .pattern = "rubygems_([a-f0-9]{48})\\b", .after = kWordEdge, .from_keyword = true, .keywords = {"rubygems_"}},

        // Experiment trackers and model hubs. A key has the entropy of
        // random hex; "wandb login failed" has not.
        {.id = "wandb-login", .family = "Weights & Biases key given to wandb login",
         .pattern = R"re((?i)wandb\s+login(?:\s+(?:--host\s+\S+|--?[A-Za-z-]+(?:=\S*)?))*\s+)re" + kArgument,
         .after = kProgramEdge, .from_keyword = true, .keywords = {"wandb"}, .min_entropy = 3.0},
        {.id = "wandb-login-call", .family = "Weights & Biases key given to wandb.login()",
         .pattern = R"re((?i)wandb\.login\([^)]*?\bkey\s*=\s*)re" + kValue, .after = "[^A-Za-z0-9_]",
         .from_keyword = true, .keywords = {"wandb.login("}},
        {.id = "huggingface-token", .family = "Hugging Face access token",
         .pattern = "hf_([A-Za-z0-9]{30,})", .after = kWordEdge, .from_keyword = true, .keywords = {"hf_"}},
        {.id = "huggingface-org-token", .family = "Hugging Face organisation token",
         .pattern = "api_org_([A-Za-z0-9]{30,})", .after = kWordEdge, .from_keyword = true, .keywords = {"api_org_"}},
        // OpenAI, Anthropic (sk-ant-) and the many services that copied the
        // shape. A word joined with dashes has no digit.
        {.id = "sk-dash-key", .family = "OpenAI-style API key (sk-…)",
         .pattern = "sk-([A-Za-z0-9_-]{20,})", .after = kWordEdge, .from_keyword = true, .keywords = {"sk-"}, .stop = "[^0-9]*"},
        {.id = "replicate-token", .family = "Replicate API token",
         .pattern = "r8_([A-Za-z0-9]{30,})", .after = kWordEdge, .from_keyword = true, .keywords = {"r8_"}},
        {.id = "groq-key", .family = "Groq API key",
         .pattern = "gsk_([A-Za-z0-9]{40,})", .after = kWordEdge, .from_keyword = true, .keywords = {"gsk_"}},
        // kaggle.json's pair in either order.
        {.id = "kaggle-key", .family = "Kaggle API key in kaggle.json",
         .pattern = R"re("username"\s*:\s*"[^"]*"\s*,\s*"key"\s*:\s*"([0-9a-f]{32})")re", .from_keyword = true, .keywords = {"\"username\""}},
        {.id = "kaggle-key-first", .family = "Kaggle API key in kaggle.json, written before the user name",
         .pattern = R"re("key"\s*:\s*"([0-9a-f]{32})"\s*,\s*"username"\s*:)re", .from_keyword = true, .keywords = {"\"key\""}},

        // Databases and the commands that log in to hosts and registries.
        // "PASS: test_x" reports a test: only "pass" in lower case, or
        // "Pass" and "PASS" as the last word of a longer name (DB_PASS,
        // dbPass), names a password. Nor is a fraction one: "low_pass: 0.25"
        // tunes a filter.
        {.id = "pass-name", .family = "password under a name pass or …_pass",
         .pattern = "pass" + kSeparator + kValue, .after = "[^A-Za-z0-9]", .from_keyword = true, .keywords = {"pass"},
         .stop = "(?i)true|false|none|null|\\*+|" + kFraction},
        {.id = "pass-name-capital", .family = "password under a name …_PASS or …Pass",
         .pattern = "P(?:ass|ASS)" + kSeparator + kValue, .after = "[_.a-z0-9-]", .from_keyword = true, .keywords = {"pass"},
         .stop = "(?i)true|false|none|null|\\*+|" + kFraction},
        // PWD=/home/lab is the shell's working folder, not a password.
        {.id = "pwd-name", .family = "password under a name pwd or …_PWD",
         .pattern = "(?i)pwd" + kSeparator + kValue, .after = "[^A-Za-z0-9]", .from_keyword = true, .keywords = {"pwd"},
         .stop = "[/~].*|" + kFraction},
        {.id = "pwd-name-capital", .family = "password under a name …Pwd or …PWD",
         .pattern = "P(?:wd|WD)" + kSeparator + kValue, .after = "[a-z0-9]", .from_keyword = true, .keywords = {"pwd"},
         .stop = "[/~].*|" + kFraction},
        {.id = "url-encoded-credential", .family = "credential inside a URL-encoded value (password%3D…)",
         .pattern = "(?i)(?:" + credential_words_pattern() + "|pwd|pass)%3D" +
                    R"re(((?:[^%\s&#"'`]|%[013-9a-f]|%2[0-57-9a-f])+))re",
         .keywords = {"%3d"}},
        {.id = "mysql-password-option", .family = "password written onto mysql's -p",
         .pattern = "(?:mysql|mysqldump|mysqladmin|mysqlimport|mysqlcheck|mysqlsh|mariadb|mariadb-dump|mariadb-admin)" +
                    kSameCommand + "-p" + kAttached,
         .after = kProgramEdge,
         .from_keyword = true, .keywords = {"mysql", "mariadb"}},
        {.id = "redis-cli-password", .family = "password given to redis-cli -a",
         .pattern = "redis-cli" + kSameCommand + "-a\\s+" + kArgument, .after = kProgramEdge, .from_keyword = true, .keywords = {"redis-cli"}},
        {.id = "pgpass-line", .family = "password field of a .pgpass line",
         .pattern = R"re(^\s*(?:\\.|[^:\\\s])+:(?:\*|[0-9]{1,5}):(?:\*|(?:\\.|[^:\\\s])*[A-Za-z](?:\\.|[^:\\\s])*):)re"
                    R"re((?:\*|(?:\\.|[^:\\\s])*[A-Za-z](?:\\.|[^:\\\s])*):((?:\\.|[^:\\\s])+)\s*$)re",
         .keywords = {":"}},
        // sshpass's own options come before the command it runs ("ssh -p 22").
        {.id = "sshpass-password", .family = "password given to sshpass -p",
         .pattern = R"re(sshpass(?:\s+(?:-[fd]\s*\S+|-[^p\s]\S*))*\s+-p\s*)re" + kValue, .after = kProgramEdge,
         .from_keyword = true, .keywords = {"sshpass"}},
        {.id = "registry-login-password", .family = "password given to a container registry login -p",
         .pattern = "(?:docker|podman|nerdctl|buildah|skopeo|helm)" + kSameCommand + "login" + kSameCommand + "-p\\s*" +
                    kValue,
         .after = kProgramEdge,
         .from_keyword = true, .keywords = {"docker", "podman", "nerdctl", "buildah", "skopeo", "helm"}},
        // "user:password"; without a colon curl asks for the password.
        {.id = "curl-user-password", .family = "password in curl -u user:password",
         .pattern = "curl" + kSameCommand + R"re((?:-[uU]\s*|--(?:proxy-)?user(?:\s+|=)))re" +
                    R"re((?:'[^':]*:([^']*)'|"[^":]*:([^"]*)"|[^\s'":]*:([^\s'"]*)))re",
         .after = kProgramEdge,
         .from_keyword = true, .keywords = {"curl"}},
        {.id = "kubeconfig-client-key", .family = "private key of a kubeconfig user (client-key-data)",
         .pattern = R"re((?i)client-key-data\s*:\s*)re" + kValue, .after = "[^A-Za-z0-9_]",
         .from_keyword = true, .keywords = {"client-key-data"}},
        // Commands whose password option is a letter of their own.
        {.id = "mosquitto-password", .family = "password given to mosquitto_pub/sub -P",
         .pattern = "mosquitto_(?:pub|sub|rr)" + kSameCommand + R"re((?:-P|--pw)\s+)re" + kArgument,
         .after = kProgramEdge, .from_keyword = true, .keywords = {"mosquitto_"}},
        // Samba's tools take "user%password".
        {.id = "samba-user-password", .family = "password in -U user%password",
         .pattern = R"re((?:-U\s*|--user(?:name)?(?:=|\s+)))re"
                    R"re((?:'[^'%\s]*%([^']*)'|"[^"%\s]*%([^"]*)"|[^\s'"%]+%([^\s'"]+)))re",
         .after = R"re(\s)re", .from_keyword = true, .keywords = {"-u", "--user"}},
        {.id = "wpa-passphrase", .family = "passphrase given to wpa_passphrase after the network name",
         .pattern = R"re(wpa_passphrase\s+(?:"[^"]*"|'[^']*'|[^\s"']+)\s+)re" + kArgument, .after = kProgramEdge,
         .from_keyword = true, .keywords = {"wpa_passphrase"}},
        // A password piped into a program that reads it from its input.
        {.id = "piped-password", .family = "password echoed into sudo -S, --password-stdin or --with-token",
         .pattern = R"re((?:echo|printf)(?:\s+-[neE]+)*\s+)re" + kArgument +
                    R"re(\s*\|\s*(?:sudo(?:\s+[^\s|;&]+)*?\s+-[A-Za-z]*S[A-Za-z]*|[^|;&]*?\s--(?:password-stdin|with-token))(?:\s|$))re",
         .after = kProgramEdge, .from_keyword = true, .keywords = {"echo", "printf"}},
        {.id = "age-secret-key", .family = "age encryption secret key",
         .pattern = "AGE-SECRET-KEY-1([0-9A-Z]{58})", .from_keyword = true, .keywords = {"age-secret-key-1"}},
        {.id = "tailscale-key", .family = "Tailscale auth, client, API or other key",
         .pattern = "tskey-(?:(?:auth|client|api|scim|webhook)-)?([A-Za-z0-9_-]{16,})", .after = kWordEdge, .from_keyword = true,
         .keywords = {"tskey-"}},

        // Addresses.
        // The password may hold '/' ("mqtt://robot:ab/cd@host"), but a port
        // followed by a path is no password ("http://host:8080/a/@b").
        {.id = "url-password", .family = "password of user:password@ in an address",
         .pattern = R"re(://[^\s"'`<>/?#:]*:([^\s"'`<>/?#]*|[^\s"'`<>/?#]*[^\s"'`<>/?#0-9][^\s"'`<>/?#]*/[^\s"'`<>?#@]*)@)re",
         .from_keyword = true, .keywords = {"://"}},
        // A token standing as the user ("https://TOKEN@host") has a digit
        // and a letter; a known shape keeps its prefix (that row's). A name
        // of words and numbers ("robot-arm-left-01") is a host's user.
        {.id = "url-token-user", .family = "token standing as the user of an address",
         .pattern = R"re(://([A-Za-z0-9_.~-]{16,})@)re", .from_keyword = true, .keywords = {"://"},
         .stop = "[^0-9]*|[^A-Za-z]*|(?:[A-Za-z]+|[0-9]+)(?:[_.~-]+(?:[A-Za-z]+|[0-9]+))+", .yields = true},
        {.id = "url-secret-query", .family = "signature or key in an address's query",
         .pattern = R"re((?i)[?&](?:sig|key|[A-Za-z0-9_.-]*signature)=([^&#\s"'`<>]*))re", .from_keyword = true, .keywords = {"?", "&"}},
        // A webhook's address is its credential: what follows the hook
        // segment, or on a hooks. host what follows the first segment.
        {.id = "url-hook-path", .family = "webhook path after a hook(s)/webhook(s) segment",
         .pattern = "(?i)://" + kSegment + "*(?:/" + kSegment + "*)*?/(?:hooks?|webhooks?)/(" + kSegment +
                    "[^\\s\"'`<>?#]*)",
         .from_keyword = true, .keywords = {"://"}},
        {.id = "url-hooks-host", .family = "webhook path on a hooks. host",
         .pattern = "(?i)://(?:" + kSegment + "*@)?hooks\\." + kSegment + "*/" + kSegment + "*/(" + kSegment +
                    "[^\\s\"'`<>?#]*)",
         .from_keyword = true, .keywords = {"://"}},

        // Bearer credentials and signed tokens. A credential, unlike a word
        // of a sentence ("Bearer authentication"), has a digit or is long.
        {.id = "bearer-token", .family = "bearer credential",
         .pattern = R"re((?i)bearer[ \t]+([A-Za-z0-9._~+/-]+=*))re", .after = "[^A-Za-z0-9_.-]",
         .from_keyword = true, .keywords = {"bearer"},
         .stop = ".{1,7}|[^0-9]{8,19}"},
        {.id = "jwt", .family = "JSON Web Token",
         .pattern = R"re(eyJ([A-Za-z0-9_-]{7,}\.eyJ[A-Za-z0-9_-]+\.[A-Za-z0-9_-]+))re", .after = kWordEdge, .from_keyword = true, .keywords = {"eyj"}},
        // Unsigned, it keeps its last dot.
        {.id = "jwt-unsigned", .family = "unsigned JSON Web Token",
         .pattern = R"re(eyJ([A-Za-z0-9_-]{7,}\.eyJ[A-Za-z0-9_-]+)\.(?:[^A-Za-z0-9_-]|$))re", .after = kWordEdge, .from_keyword = true,
         .keywords = {"eyj"}},
    };
}
// clang-format on

}  // namespace

std::string credential_words_pattern() {
    std::string out;
    for (std::string_view word : kCredentialWords) {
        if (!out.empty()) out += '|';
        for (char c : word) out += c == '_' ? std::string("[_.-]?") : std::string(1, c);
    }
    return out;
}

const std::vector<MaskRule>& mask_rules() {
    static const std::vector<MaskRule> rules = build();
    return rules;
}

}  // namespace borvane
