/*
 * Checks the generated C++ code for the card schema. An aliased enum number prints as the name
 * `Enum_Name` returns, while parsing the other name still gives the same number. The oneof
 * `templateCount` keeps only the last of its two counts. The test also pins the field numbers of
 * `SmartCardHeader`, a few single fields in other messages, and the service's full name.
 */
#include <gtest/gtest.h>

#include "orvelin/service/card/card.grpc.pb.h"

namespace service_card_schema_test {

TEST(CardSchemaTest, AliasedConstantPrintsItsFirstName) {
  EXPECT_EQ(ruvo::card::Enum_Name(ruvo::card::MAX_TEMPLATES), "DEFAULT_SCAN_TIMEOUT");
  ruvo::card::Enum value{};
  ASSERT_TRUE(ruvo::card::Enum_Parse("MAX_TEMPLATES", &value));
  EXPECT_EQ(value, 4);
  EXPECT_EQ(ruvo::card::FACE_TEMPLATE_SIZE, 552);
}

// Both counts belong to the oneof `templateCount`. Setting `numoftemplate` therefore clears the
// face count set before it, and the case then names `kNumOfTemplate`.
TEST(CardSchemaTest, TemplateCountHoldsOneOfTheTwoCounts) {
  ruvo::card::SmartCardHeader h;
  h.set_numoffacetemplate(2);
  EXPECT_EQ(h.numoftemplate(), 0u);
  h.set_numoftemplate(3);
  EXPECT_EQ(h.numoffacetemplate(), 0u);
  EXPECT_EQ(h.templateCount_case(), ruvo::card::SmartCardHeader::kNumOfTemplate);
}

TEST(CardSchemaTest, FieldNumbersAsDeclared) {
  const auto* d = ruvo::card::SmartCardHeader::descriptor();
  // `field(i)` follows declaration order, not number order. So index 4 must hold field 10, and
  // fields 5 to 9 follow it.
  const int want[] = {1, 2, 3, 4, 10, 5, 6, 7, 8, 9, 11};
  ASSERT_EQ(d->field_count(), 11);
  for (int i = 0; i < d->field_count(); ++i) {
    EXPECT_EQ(d->field(i)->number(), want[i]) << d->field(i)->name();
  }
  EXPECT_EQ(ruvo::card::CardData::descriptor()->FindFieldByName("CSNCardData")->number(), 2);
  EXPECT_EQ(ruvo::card::WriteQRCodeRequest::descriptor()->FindFieldByName("QRText")->number(), 1);
  EXPECT_EQ(ruvo::card::Card1XConfig::descriptor()->FindFieldByName("CISIndex")->number(), 7);
  EXPECT_EQ(ruvo::card::SEOSConfig::descriptor()->FindFieldByName("OIDADF")->number(), 1);
  EXPECT_EQ(ruvo::card::Card::service_full_name(), std::string("ruvo.card.Card"));
}

}  // namespace service_card_schema_test
