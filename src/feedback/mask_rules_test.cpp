// The table of credential shapes: every row compiles, finds its example's
// secret and nothing of its near miss; what stands around a secret stays.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <re2/re2.h>

#include "feedback/mask_engine.hpp"
#include "feedback/mask_rules.hpp"
#include "feedback/mask_spans.hpp"
#include "feedback/terminal_log_mask.hpp"
#include "tests/support/secret_lines.hpp"

namespace borvane {
namespace {

TEST(MaskRuleTable, EveryRowCompilesWithItsSecretGroupAndHasANameOfItsOwn) {
    EXPECT_EQ(rule_table_errors(), "");
    std::set<std::string_view> ids;
    for (const auto& row : mask_rules()) {
        EXPECT_TRUE(ids.insert(row.id).second) << "two rows named " << row.id;
        EXPECT_FALSE(row.family.empty()) << row.id;
    }
}

std::string found_by(std::size_t rule, const std::string& line) {
    std::string found;
    for (const auto& h : rule_hits(line))
        if (h.rule == rule) found += "[" + line.substr(h.begin, h.end - h.begin) + "]";
    return found;
}

// Each row runs behind its keywords, so its example also shows that the
// keywords let the row through.
TEST(MaskRuleTable, EveryRowFindsTheSecretOfItsExampleAndNothingOfItsNearMiss) {
    const auto& rules = mask_rules();
    std::set<std::string_view> with_examples;
    for (const auto& f : testing::family_lines()) {
        if (f.rule.empty()) continue;
        std::size_t r = 0;
        while (r < rules.size() && rules[r].id != f.rule) ++r;
        ASSERT_LT(r, rules.size()) << "no row " << f.rule;
        with_examples.insert(rules[r].id);
        EXPECT_EQ(found_by(r, f.line), "[" + f.secret + "]") << f.rule << ": " << f.line;
        EXPECT_EQ(found_by(r, f.near_miss), "") << f.rule << ": " << f.near_miss;
    }
    for (const auto& row : rules) EXPECT_TRUE(with_examples.count(row.id)) << row.id << " has no example";
}

// A value of each form a row's secret group takes (quoted three ways,
// escaped, bare), beside the one form of each row's example in
// family_lines(): together every capture group of every row that can hold
// the secret holds one.
struct SecretForm {
    std::string rule, line, secret;
};

const std::vector<SecretForm>& secret_forms() {
    static const std::vector<SecretForm> forms = {
        {"wandb-login-call", R"(wandb.login(key=\"Wb1-Esc-c5e7092b\"))", "Wb1-Esc-c5e7092b"},
        {"wandb-login-call", "wandb.login(key='Wb3-Sq-c5e7092b4d')", "Wb3-Sq-c5e7092b4d"},
        {"wandb-login-call", "wandb.login(key=`Wb4-Bt-c5e70`)", "Wb4-Bt-c5e70"},
        {"wandb-login-call", "wandb.login(key=WANDB_KEY_VALUE5 , relogin=True)", "WANDB_KEY_VALUE5"},
        {"pass-name", R"({\"db_pass\": \"Pn1-Esc-Pass\"})", "Pn1-Esc-Pass"},
        {"pass-name", "db.pass=\"Pn2 Dq Pass\" next", "Pn2 Dq Pass"},
        {"pass-name", "--pass='Pn3-Sq-Pass' next", "Pn3-Sq-Pass"},
        {"pass-name", "pass: `Pn4-Bt-Pass` next", "Pn4-Bt-Pass"},
        {"pass-name-capital", R"({\"DB_PASS\": \"Pc1-Esc-Pass\"})", "Pc1-Esc-Pass"},
        {"pass-name-capital", "dbPass=\"Pc2 Dq Pass\" next", "Pc2 Dq Pass"},
        {"pass-name-capital", "DB_PASS='Pc3-Sq-Pass' next", "Pc3-Sq-Pass"},
        {"pass-name-capital", "DB_PASS=`Pc4-Bt-Pass` next", "Pc4-Bt-Pass"},
        {"pwd-name", R"({\"mysql_pwd\": \"Pw1-Esc-Pwd\"})", "Pw1-Esc-Pwd"},
        {"pwd-name", "MYSQL_PWD=\"Pw2 Dq Pwd\" mysql", "Pw2 Dq Pwd"},
        {"pwd-name", "MYSQL_PWD='Pw3-Sq-Pwd' mysql", "Pw3-Sq-Pwd"},
        {"pwd-name", "MYSQL_PWD=`Pw4-Bt-Pwd` mysql", "Pw4-Bt-Pwd"},
        {"pwd-name-capital", R"({\"dbPwd\": \"Pk1-Esc-Pwd\"})", "Pk1-Esc-Pwd"},
        {"pwd-name-capital", "dbPWD=\"Pk2 Dq Pwd\" next", "Pk2 Dq Pwd"},
        {"pwd-name-capital", "dbPwd='Pk3-Sq-Pwd' next", "Pk3-Sq-Pwd"},
        {"pwd-name-capital", "dbPwd=`Pk4-Bt-Pwd` next", "Pk4-Bt-Pwd"},
        {"sshpass-password", R"(sshpass -p \"Sp1-Esc\" ssh pi@h)", "Sp1-Esc"},
        {"sshpass-password", "sshpass -p \"Sp2 Dq\" ssh pi@h", "Sp2 Dq"},
        {"sshpass-password", "sshpass -p 'Sp3-Sq' ssh pi@h", "Sp3-Sq"},
        {"sshpass-password", "sshpass -p `Sp4-Bt` ssh pi@h", "Sp4-Bt"},
        {"registry-login-password", R"(docker login -u lab -p \"Rl1-Esc\" reg)", "Rl1-Esc"},
        {"registry-login-password", "docker login -u lab -p \"Rl2 Dq\" reg", "Rl2 Dq"},
        {"registry-login-password", "docker login -u lab -p 'Rl3-Sq' reg", "Rl3-Sq"},
        {"registry-login-password", "docker login -u lab -p `Rl4-Bt` reg", "Rl4-Bt"},
        {"kubeconfig-client-key", R"(client-key-data: \"Kc1Esc0=\")", "Kc1Esc0="},
        {"kubeconfig-client-key", "client-key-data: \"Kc2Dq0=\"", "Kc2Dq0="},
        {"kubeconfig-client-key", "client-key-data: 'Kc3Sq0='", "Kc3Sq0="},
        {"kubeconfig-client-key", "client-key-data: `Kc4Bt0=`", "Kc4Bt0="},
        {"aws-configure-secret", "aws configure set aws_secret_access_key \"Aws1-Dq-Secret\"", "Aws1-Dq-Secret"},
        {"wandb-login", "wandb login \"c5e7092b4d6f81a3c5e7092b4d6fdq01\"", "c5e7092b4d6f81a3c5e7092b4d6fdq01"},
        {"wandb-login", "wandb login 'c5e7092b4d6f81a3c5e7092b4d6fsq02'", "c5e7092b4d6f81a3c5e7092b4d6fsq02"},
        {"redis-cli-password", "redis-cli -a \"Rc1 Dq\" ping", "Rc1 Dq"},
        {"redis-cli-password", "redis-cli -a 'Rc2-Sq' ping", "Rc2-Sq"},
        {"mosquitto-password", "mosquitto_sub -t a -P \"Mq1 Dq\" -v", "Mq1 Dq"},
        {"mosquitto-password", "mosquitto_sub -t a -P 'Mq2-Sq' -v", "Mq2-Sq"},
        {"wpa-passphrase", "wpa_passphrase LabNet \"Wp1 Dq Pass\"", "Wp1 Dq Pass"},
        {"wpa-passphrase", "wpa_passphrase \"Lab Net\" 'Wp2-Sq-Pass'", "Wp2-Sq-Pass"},
        {"piped-password", "echo \"Pp1 Dq\" | sudo -S true", "Pp1 Dq"},
        {"piped-password", "echo -n 'Pp2-Sq' | docker login --password-stdin reg", "Pp2-Sq"},
        {"mysql-password-option", "mysql -u root -p\"My1 Dq\" robots", "My1 Dq"},
        {"mysql-password-option", "mysql -u root -p'My2-Sq' robots", "My2-Sq"},
        {"curl-user-password", "curl -u 'ops:Cu1-Sq' https://h/", "Cu1-Sq"},
        {"curl-user-password", "curl -u \"ops:Cu2 Dq\" https://h/", "Cu2 Dq"},
        {"samba-user-password", "smbclient //nas/e -U 'lab%Sm1 Sq' -c ls", "Sm1 Sq"},
        {"samba-user-password", "smbclient //nas/e -U \"lab%Sm2 Dq\" -c ls", "Sm2 Dq"},
    };
    return forms;
}

// The row alone masks exactly its value and leaves the rest of the line,
// whichever group of it holds the value: a row reading the wrong group
// leaves the value, or takes its context with it. And every group of every
// row that can hold a secret has a line above.
TEST(MaskRuleTable, EachRowMasksTheValueOfEveryFormItsSecretGroupTakesAndKeepsTheRest) {
    const auto& rules = mask_rules();
    std::map<std::string_view, std::set<int>> groups_held;
    auto check = [&](const std::string& rule, const std::string& line, const std::string& secret) {
        std::size_t r = 0;
        while (r < rules.size() && rules[r].id != rule) ++r;
        ASSERT_LT(r, rules.size()) << "no row " << rule;
        const auto at = line.find(secret);
        ASSERT_NE(at, std::string::npos) << line;
        MaskSpans spans;
        for (const auto& h : rule_hits(line))
            if (h.rule == r) spans.emplace_back(h.begin, h.end);
        std::string out;
        replace_spans(line, spans, out);
        EXPECT_EQ(out.find(secret), std::string::npos) << rule << ": " << out;
        EXPECT_EQ(out, line.substr(0, at) + "******" + line.substr(at + secret.size())) << rule << ": " << line;

        RE2::Options latin1;
        latin1.set_encoding(RE2::Options::EncodingLatin1);
        const RE2 pattern(rules[r].pattern, latin1);
        std::vector<re2::StringPiece> groups(pattern.NumberOfCapturingGroups() + 1);
        const re2::StringPiece text(line);
        for (std::size_t from = 0; from <= line.size() && pattern.Match(text, from, line.size(), RE2::UNANCHORED,
                                                                        groups.data(), static_cast<int>(groups.size()));
             from = static_cast<std::size_t>(groups[0].data() - line.data()) + 1)
            for (std::size_t g = 1; g < groups.size(); ++g)
                if (groups[g].data() == line.data() + at && groups[g].size() == secret.size())
                    groups_held[rules[r].id].insert(static_cast<int>(g));
    };
    for (const auto& f : testing::family_lines())
        if (!f.rule.empty()) check(f.rule, f.line, f.secret);
    for (const auto& f : secret_forms()) check(f.rule, f.line, f.secret);

    for (const auto& row : rules) {
        const int groups = RE2(row.pattern).NumberOfCapturingGroups();
        for (int g = row.secret; g <= groups; ++g)
            EXPECT_TRUE(groups_held[row.id].count(g)) << row.id << ": no line whose value stands in group " << g;
    }
}

// Through the whole masking, with the code beside the table: no piece of the
// secret survives, and the near miss is not touched by any rule.
TEST(MaskLogLine, NoCredentialOfAnyFamilySurvivesAndNoNearMissChanges) {
    for (const auto& f : testing::family_lines()) {
        const std::string out = mask_log_line(f.line);
        const auto piece = testing::piece_left(out, f.secret);
        EXPECT_FALSE(piece) << *piece << " of " << f.secret << " left in " << out;
        EXPECT_EQ(mask_log_line(f.near_miss), f.near_miss);
    }
}

TEST(MaskLogLine, TheNewShapesKeepWhatStandsAroundTheSecret) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"SLACK xoxb-1234567890-9876543210-AbCdEf posted", "SLACK xoxb-****** posted"},
        {"key=sk_live_51AbCdEf0123456789,next", "key=sk_live_******,next"},
        {"AccountName=lab;AccountKey=Qm9ydmFuZQ==;EndpointSuffix=core.windows.net",
         "AccountName=lab;AccountKey=******;EndpointSuffix=core.windows.net"},
        {"SG.AbCdEfGhIjKlMnOpQrStUv.AbCdEfGhIjKlMnOpQrStUvWxYz0123456789AbCdEfG sent", "SG.****** sent"},
        {"    client-key-data: LS0tLS1CRUdJTg==", "    client-key-data: ******"},
        {"aws configure set aws_secret_access_key wJalrXUtnFEMI/K7MDENG --profile lab",
         "aws configure set aws_secret_access_key ****** --profile lab"},
        {"wandb login --relogin c5e7092b4d6f81a3c5e7092b4d6f81a3c5e7092b && python train.py",
         "wandb login --relogin ****** && python train.py"},
        {"MYSQL_PWD=My-Pass mysql -u root", "MYSQL_PWD=****** mysql -u root"},
        {"DB_PASS='two words' next", "DB_PASS='******' next"},
        {"pass: hunter2", "pass: ******"},
        {"Server=db;Uid=sa;Pwd=Odbc-Pa55;Database=robots", "Server=db;Uid=sa;Pwd=******"},
        {"next=%2Fapi%3Fpassword%3DHunt3r2x%26x%3D1 ok", "next=%2Fapi%3Fpassword%3D******%26x%3D1 ok"},
        {R"({\"password\": \"Esc4ped Pass\", \"user\": \"lab\"})", R"({\"password\": \"******\", \"user\": \"lab\"})"},
        {R"({\"db_pass\": \"Esc4ped\"})", R"({\"db_pass\": \"******\"})"},
        // A name inside a masked value whose own value goes on past it.
        {"api_key=passphrase: Inner-Pass tail", "api_key=****** ****** tail"},
        {"x-api-key=Authorization: Bearer Inner-B3arer tail", "x-api-key=****** Bearer ****** tail"},
        {"https://hooks.slack.com/services/T01/B02/XyZ9 ok", "https://hooks.slack.com/services/****** ok"},
        // A token standing as a user keeps the prefix of its shape; as a
        // password it goes whole.
        {"https://ghp_BorvaneLabGithubTokendkryFMT07elszGN@github.com/o/r.git",
         "https://ghp_******@github.com/o/r.git"},
        {"https://x:ghp_BorvaneLabGithubTokendkryFMT07elszGN@github.com/o/r.git",
         "https://x:******@github.com/o/r.git"},
        // The table reads bytes: a broken UTF-8 sequence inside a value does
        // not end it.
        {"DB_PASS=ab\xff\xfe"
         "cd tail",
         "DB_PASS=****** tail"},
        {"PWD=/home/lab OLDPWD=/tmp", "PWD=/home/lab OLDPWD=/tmp"},
    };
    for (const auto& c : cases) EXPECT_EQ(mask_log_line(c.in), c.out) << c.in;
}

// A password given to a command belongs to that command: words with '&' or
// '|' inside them, or quoted blanks, do not end it; the shell's own words do.
TEST(MaskLogLine, APasswordOptionBelongsToItsCommand) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"curl https://h/x?a=1&b=2 -u ops:Pw-One", "curl https://h/x?a=1&b=2 -u ops:******"},
        {"curl -H 'X-Note: a | b' -u ops:Pw-Two https://h/", "curl -H 'X-Note: a | b' -u ops:****** https://h/"},
        {"docker --config 'a b' login -u lab -p Pw-Three reg", "docker --config 'a b' login -u lab -p ****** reg"},
        {"mysql -u root && ls -pfoo", "mysql -u root && ls -pfoo"},
        {"docker login reg | grep -p x", "docker login reg | grep -p x"},
        {"curl https://h/ ; echo -u a:b", "curl https://h/ ; echo -u a:b"},
    };
    for (const auto& c : cases) EXPECT_EQ(mask_log_line(c.in), c.out) << c.in;
}

// RE2 finds a match faster than the edges of the secret inside it, so a long
// match goes whole, and a line dense with one row's matches goes from its
// 65th on: either way nothing of a secret is left.
TEST(MaskLogLine, ALongMatchGoesWholeAndADenseLineGoesFromWhereItGetsDense) {
    const std::string token = "glpat-" + std::string(600, 'k') + "Z9";
    EXPECT_EQ(mask_log_line("push " + token + " done"), "push ****** done");

    std::string dense;
    for (int i = 0; i < 70; ++i) dense += "DB_PASS=v" + std::to_string(100 + i) + "x ";
    const std::string out = mask_log_line(dense);
    for (int i = 0; i < 70; ++i) EXPECT_EQ(out.find("v" + std::to_string(100 + i)), std::string::npos) << out;
    std::size_t named = 0;
    for (auto at = out.find("DB_PASS=******"); at != std::string::npos; at = out.find("DB_PASS=******", at + 1))
        ++named;
    EXPECT_EQ(named, 64u) << out;

    // The rest of a dense line stays masked when the row that found it
    // would step back for another row's hit in it.
    std::string users;
    for (int i = 0; i < 70; ++i) users += "https://a1b2c3d4e5f6a7b8c" + std::to_string(100 + i) + "@h/ ";
    users += "https://u:Pw-Last@h/";
    const std::string masked_users = mask_log_line(users);
    for (int i = 0; i < 70; ++i)
        EXPECT_EQ(masked_users.find("c" + std::to_string(100 + i)), std::string::npos) << masked_users;
    EXPECT_EQ(masked_users.find("Pw-Last"), std::string::npos) << masked_users;
}

// A record's key is read as the line "key=value" would be: a key that a row
// takes as a password's name takes the whole string with it.
TEST(MaskSecretsInJson, AStringUnderAKeyThatARowNamesGoesWhole) {
    const auto in = nlohmann::json::parse(R"({
        "DB_PASS": "two words", "MYSQL_PWD": "x", "PWD": "/home/lab", "pass": "true",
        "mirror": "https://ghp_BorvaneLabGithubTokendkryFMT07elszGN@github.com/m.git", "note": "hf_short"})");
    EXPECT_EQ(mask_secrets_in_json(in), nlohmann::json::parse(R"({
        "DB_PASS": "******", "MYSQL_PWD": "******", "PWD": "/home/lab", "pass": "true",
        "mirror": "https://ghp_******@github.com/m.git", "note": "hf_short"})"));
}

}  // namespace
}  // namespace borvane
